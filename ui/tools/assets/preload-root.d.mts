import type { Plugin } from 'vite';

export const START_MODULE_META: string;
export function preloadRoot(): Plugin;
