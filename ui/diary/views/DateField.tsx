import { useEffect, useRef, useState } from 'preact/hooks';
import { t } from '../../base/i18n';
import { addDays, dateFieldText, dateFieldTyping, dayKey, parseDateField, parseDayKey } from '../lib/days';
import './pages.css';

interface Props {
  name: string;
  /** A day key, or '' when the field may be empty and is. */
  value: string;
  onChange: (key: string) => void;
  /** Previous and next day buttons beside the field. */
  steppers?: boolean;
  /** An emptied field clears the value instead of going back to it. */
  allowEmpty?: boolean;
  label?: string;
}

const canPick = typeof HTMLInputElement !== 'undefined' && typeof HTMLInputElement.prototype.showPicker === 'function';

/**
 * A date typed as DD.MM.YYYY, the dots put in while typing, the same in
 * every web view (a native date input shows the browser's own format, or in
 * some engines no picker at all). An impossible date goes back to the last
 * good one; the calendar button opens the platform's picker where it has one.
 */
export function DateField({ name, value, onChange, steppers, allowEmpty, label }: Props) {
  const shown = (key: string) => {
    const d = parseDayKey(key);
    return d ? dateFieldText(d) : '';
  };
  const [typed, setTyped] = useState(shown(value));
  useEffect(() => setTyped(shown(value)), [value]);
  const picker = useRef<HTMLInputElement>(null);

  // Reads the field itself: a Tab straight after typing may come before the
  // render that would carry the text into state.
  const commit = (el: HTMLInputElement) => {
    const text = el.value.trim();
    const day = parseDateField(text);
    let next = value;
    if (day) next = dayKey(day);
    else if (!text && allowEmpty) next = '';
    el.value = shown(next);
    setTyped(el.value);
    if (next !== value) onChange(next);
  };
  const step = (n: number) => {
    const d = parseDayKey(value);
    if (d) onChange(dayKey(addDays(d, n)));
  };

  return (
    <span class="dy-date">
      {steppers && (
        <button type="button" class="btn" aria-label={t('Попередній день')} onClick={() => step(-1)}>
          ‹
        </button>
      )}
      <input
        class="input"
        name={name}
        inputMode="numeric"
        autoComplete="off"
        placeholder={t('ДД.ММ.РРРР')}
        aria-label={label}
        value={typed}
        onInput={(e) => {
          const el = e.currentTarget as HTMLInputElement;
          el.value = dateFieldTyping(el.value);
          setTyped(el.value);
        }}
        onBlur={(e) => commit(e.currentTarget as HTMLInputElement)}
        onKeyDown={(e) => {
          if (e.key === 'Enter') {
            e.preventDefault();
            commit(e.currentTarget as HTMLInputElement);
          }
        }}
      />
      {canPick && (
        <>
          <button type="button" class="btn dy-date-pick" aria-label={t('Обрати в календарі')} onClick={() => picker.current?.showPicker()}>
            📅
          </button>
          <input
            ref={picker}
            class="dy-date-native"
            type="date"
            tabIndex={-1}
            aria-hidden="true"
            value={value}
            onChange={(e) => {
              const v = (e.currentTarget as HTMLInputElement).value;
              if (parseDayKey(v)) onChange(v);
            }}
          />
        </>
      )}
      {steppers && (
        <button type="button" class="btn" aria-label={t('Наступний день')} onClick={() => step(1)}>
          ›
        </button>
      )}
    </span>
  );
}
