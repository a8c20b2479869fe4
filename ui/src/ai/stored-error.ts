// A stored AI record that fails its rules: the message is a catalogue key.
export class AIStoredFormError extends Error {
  constructor(key: string) {
    super(key);
    this.name = 'AIStoredFormError';
  }
}
