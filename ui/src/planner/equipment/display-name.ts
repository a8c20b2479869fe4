// The name a vehicle is shown under: a body still named as its catalogue
// preset is shown in the reader's language; a name the user gave stays as typed.
import type { Equipment } from '../../engine';
import { currentLocale, translatorFor, type Locale } from '../../i18n';

/**
 * The displayed name of `equipment`. `presets` are the catalogue's bodies
 * (the custom body among them); `language` defaults to the interface's.
 */
export function equipmentDisplayName(
  equipment: Pick<Equipment, 'preset' | 'name'>,
  presets: readonly Pick<Equipment, 'preset' | 'name'>[],
  language: Locale = currentLocale(),
): string {
  const preset = presets.find((body) => body.preset === equipment.preset && body.name === equipment.name);
  return preset === undefined ? equipment.name : translatorFor(language)(preset.name);
}
