import type { JSX } from 'preact';
import { t } from '../../base/i18n';
import { timeRange } from '../lib/calendar';
import { parseDayKey, type Day } from '../lib/days';
import type { DiaryEvent } from '../lib/events';
import type { Occurrence } from '../lib/occurrences';
import { eventColour } from './data';
import { moveEvent } from './ops';
import { openEventView } from './viewState';

// An event's symbol, its chip in the month grid, and dragging an event onto
// another day. Dragging uses the browser's own drag and drop: a chip carries
// the event's id and its page's day, and a day that accepts it moves the
// whole series there.

const DRAG_TYPE = 'application/x-quelvo-diary-event';

export function EventSymbol({ event, size = 12 }: { event: DiaryEvent; size?: number }) {
  const style = { fontSize: `${size}px` };
  if (event.emoji) return <span class="dy-sym" style={style} aria-hidden="true">{event.emoji}</span>;
  switch (event.kind) {
    case 'reminder':
      return <span class="dy-sym" style={style} aria-hidden="true">🔔</span>;
    case 'task':
      return <span class="dy-sym" style={style} aria-hidden="true">{event.done ? '☑' : '☐'}</span>;
    case 'birthday':
      return <span class="dy-sym" style={style} aria-hidden="true">🎂</span>;
    default:
      return <span class="dy-dot" style={{ background: eventColour(event) }} aria-hidden="true" />;
  }
}

export const tooltipOf = (e: DiaryEvent): string => (e.start ? `${timeRange(e)} ${e.title}` : e.title);

interface DragSource {
  draggable?: boolean;
  onDragStart?: (e: DragEvent) => void;
}
interface DropTarget {
  onDragOver: (e: DragEvent) => void;
  onDragLeave: (e: DragEvent) => void;
  onDrop: (e: DragEvent) => void;
}

export function dragProps(o: Occurrence): DragSource {
  // External occurrences have no page and cannot move.
  if (!o.pageId) return {};
  return {
    draggable: true,
    onDragStart: (e: DragEvent) => {
      e.stopPropagation();
      e.dataTransfer?.setData(DRAG_TYPE, JSON.stringify({ id: o.event.id, from: o.sourceIso }));
      e.dataTransfer?.setData('text/plain', o.event.title);
      if (e.dataTransfer) e.dataTransfer.effectAllowed = 'move';
    },
  };
}

/** Makes an element a place to drop events on: they move to `day`. */
export function dropProps(day: Day): DropTarget {
  const accepts = (e: DragEvent) => !!e.dataTransfer && [...e.dataTransfer.types].includes(DRAG_TYPE);
  return {
    onDragOver: (e: DragEvent) => {
      if (!accepts(e)) return;
      e.preventDefault();
      if (e.dataTransfer) e.dataTransfer.dropEffect = 'move';
      (e.currentTarget as HTMLElement).classList.add('is-drop');
    },
    onDragLeave: (e: DragEvent) => (e.currentTarget as HTMLElement).classList.remove('is-drop'),
    onDrop: (e: DragEvent) => {
      (e.currentTarget as HTMLElement).classList.remove('is-drop');
      if (!accepts(e)) return;
      e.preventDefault();
      try {
        const { id, from } = JSON.parse(e.dataTransfer!.getData(DRAG_TYPE)) as { id: string; from: string };
        const fromDay = parseDayKey(from);
        if (fromDay && typeof id === 'string') moveEvent(fromDay, id, day);
      } catch {
        /* not one of ours */
      }
    },
  };
}

export function Chip({ o }: { o: Occurrence }) {
  const e = o.event;
  const colour = eventColour(e);
  return (
    <button
      type="button"
      class={`dy-chip ${e.start ? '' : 'is-allday'} ${e.done ? 'is-done' : ''}`}
      style={{ '--ec': colour } as JSX.CSSProperties}
      title={tooltipOf(e)}
      data-event={e.id}
      {...dragProps(o)}
      onClick={(ev) => {
        ev.stopPropagation();
        openEventView(e.id);
      }}
      onDblClick={(ev) => ev.stopPropagation()}
    >
      <EventSymbol event={e} />
      {e.start && <span class="dy-chip-time">{e.start}</span>}
      <span class="dy-chip-title">{e.title}</span>
      {e.repeat && <span class="dy-rep" aria-label={t('Повторюється')}>↻</span>}
    </button>
  );
}
