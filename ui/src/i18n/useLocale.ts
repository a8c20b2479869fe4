import { useSyncExternalStore } from 'react';
import { currentLocale, subscribeLocale } from './instance';
import type { Locale } from './locales';

/** The current language; the calling component re-renders on every switch. */
export function useLocale(): Locale {
  return useSyncExternalStore(subscribeLocale, currentLocale, currentLocale);
}
