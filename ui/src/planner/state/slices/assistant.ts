// The dialogue panel (personal assistant or team) and the personal
// assistant's settings.
import { defaultAISettings, type PersonalAISettings } from '../../../ai';

export interface DialogueState {
  readonly open: boolean;
  readonly kind: 'personalAI' | 'team';
}

export interface AssistantData {
  readonly dialogue: DialogueState;
  readonly personalAISettings: PersonalAISettings;
}

export function initialAssistant(settings: PersonalAISettings | undefined): AssistantData {
  return { dialogue: { open: false, kind: 'personalAI' }, personalAISettings: settings ?? defaultAISettings };
}
