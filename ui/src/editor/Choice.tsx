// A labelled row of buttons of which one is pressed.
export function Choice<T extends string>(p: {
  label: string;
  value: T;
  options: readonly [T, string][];
  onChoose: (value: T) => void;
  disabled?: boolean;
}) {
  return (
    <div className="editor-choice" role="group" aria-label={p.label}>
      <span className="editor-label">{p.label}</span>
      <div className="editor-segments">
        {p.options.map(([value, text]) => (
          <button
            key={value}
            type="button"
            className="btn"
            aria-pressed={p.value === value}
            disabled={p.disabled}
            onClick={() => p.onChoose(value)}
          >
            {text}
          </button>
        ))}
      </div>
    </div>
  );
}
