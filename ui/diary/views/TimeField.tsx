import { useEffect, useState } from 'preact/hooks';
import { t } from '../../base/i18n';
import { commitTimeField, stepTime, timeFieldTyping } from '../lib/quick';

interface Props {
  label: string;
  name: string;
  value: string;
  onChange: (value: string) => void;
  disabled?: boolean;
}

/**
 * A time typed as digits: "9" is 09:00, "0930" is 09:30. What cannot be a
 * time (three digits, 25 o'clock) is refused: the field returns to the
 * previous value and says how to write one.
 */
export function TimeField({ label, name, value, onChange, disabled }: Props) {
  const [typed, setTyped] = useState(value);
  const [refused, setRefused] = useState(false);
  useEffect(() => setTyped(value), [value]);

  // Reads the field itself: a Tab right after typing can come before the
  // render that would carry the typed text into state.
  const commit = (el: HTMLInputElement) => {
    const typed = timeFieldTyping(el.value);
    const next = commitTimeField(typed, value);
    const bad = typed.replace(/\D/g, '') !== '' && next === value && typed !== value;
    setRefused(bad);
    el.value = next;
    setTyped(next);
    if (next !== value) onChange(next);
  };

  return (
    <label class="dy-field dy-time">
      <span>{label}</span>
      <input
        class={`input ${refused ? 'is-invalid' : ''}`}
        name={name}
        inputMode="numeric"
        autoComplete="off"
        placeholder="09:00"
        disabled={disabled}
        aria-invalid={refused || undefined}
        value={typed}
        onInput={(e) => {
          const el = e.currentTarget as HTMLInputElement;
          const shown = timeFieldTyping(el.value);
          el.value = shown;
          setTyped(shown);
          setRefused(false);
        }}
        onBlur={(e) => commit(e.currentTarget as HTMLInputElement)}
        onKeyDown={(e) => {
          if (e.key === 'Enter' && !e.ctrlKey && !e.metaKey) {
            e.preventDefault();
            commit(e.currentTarget as HTMLInputElement);
          } else if (e.key === 'ArrowUp' || e.key === 'ArrowDown') {
            e.preventDefault();
            const next = stepTime(value, e.key === 'ArrowUp' ? 15 : -15);
            setTyped(next);
            setRefused(false);
            onChange(next);
          }
        }}
      />
      {refused && (
        <span class="dy-field-error" role="alert">
          {t('Час вводять як 9, 09 або 0930: години до 23, хвилини до 59')}
        </span>
      )}
    </label>
  );
}
