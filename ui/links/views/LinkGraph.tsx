import { useEffect, useMemo, useState } from 'preact/hooks';
import { t } from '../../base/i18n';
import { state } from '../../base/state';
import { folderSubtree } from '../../notes/folders';
import { TEMPLATES } from '../../notes/lib/folders';
import { openNote } from '../../notes/store';
import { buildGraph, GRAPH_SIZE, nodeLabel, nodeRadius } from '../lib/graph';
import './links.css';

// The link graph tool: every linked note as a circle, every link as a line,
// laid out once when the tool opens or the checkbox changes.

export function LinkGraph() {
  const [showUnlinked, setShowUnlinked] = useState(false);
  const [hot, setHot] = useState<string | null>(null);
  const notes = state.notes.value;
  const cols = state.collections.value;
  const graph = useMemo(() => {
    const excluded = cols.some((c) => c.id === TEMPLATES) ? new Set(folderSubtree(TEMPLATES)) : undefined;
    return buildGraph(notes, { showUnlinked, excludedFolders: excluded, untitled: t('Без назви') });
    // laid out on opening and on the checkbox; a note typed into meanwhile does not shake the drawing
  }, [showUnlinked]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape' || e.defaultPrevented) return;
      const target = e.target as HTMLElement | null;
      // Escape in the editor beside the graph belongs to the editor
      if (target && target.closest('.ed, input, textarea') && !target.closest('.lg-tool')) return;
      e.preventDefault();
      state.tool.value = null;
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  const pos = new Map(graph.nodes.map((n) => [n.id, n]));
  return (
    <section class="lg-tool" aria-label={t("Граф зв'язків")}>
      <div class="lg-head">
        <span data-graph-summary>
          {t("{length} нотаток, {length2} зв'язків. Зв'язок створює запис [[Назва]] у тексті.", { length: graph.nodes.length, length2: graph.edges.length })}
        </span>
        <label>
          <input type="checkbox" name="graph-unlinked" checked={showUnlinked} onChange={(e) => setShowUnlinked((e.currentTarget as HTMLInputElement).checked)} />{' '}
          {t('Показати й окремі')}
        </label>
      </div>
      {graph.nodes.length === 0 ? (
        <p class="lg-empty">{t('Зв\'язків поки немає. Напишіть у нотатці [[Назва іншої нотатки]], і вона з\'явиться тут.')}</p>
      ) : (
        <svg class="lg-svg" viewBox={`0 0 ${GRAPH_SIZE} ${GRAPH_SIZE}`} role="group" aria-label={t("Граф зв'язків")}>
          {graph.edges.map((e) => {
            const a = pos.get(e.from)!;
            const b = pos.get(e.to)!;
            const isHot = hot !== null && (e.from === hot || e.to === hot);
            return <line key={`${e.from}>${e.to}`} class={`lg-edge ${isHot ? 'is-hot' : ''}`} data-from={e.from} data-to={e.to} x1={a.x} y1={a.y} x2={b.x} y2={b.y} />;
          })}
          {graph.nodes.map((n) => {
            const r = nodeRadius(n.links);
            return (
              <g
                key={n.id}
                class={`lg-node ${hot === n.id ? 'is-hot' : ''}`}
                data-id={n.id}
                tabIndex={0}
                role="button"
                aria-label={n.title}
                onMouseEnter={() => setHot(n.id)}
                onMouseLeave={() => setHot(null)}
                onFocus={() => setHot(n.id)}
                onBlur={() => setHot(null)}
                onClick={() => openNote(n.id)}
                onKeyDown={(e) => {
                  if (e.key === 'Enter') {
                    e.preventDefault();
                    openNote(n.id);
                  }
                }}
              >
                <circle cx={n.x} cy={n.y} r={r} />
                <text x={n.x} y={n.y - 11 - 1.6 * Math.min(n.links, 8)}>
                  {nodeLabel(n.title)}
                </text>
              </g>
            );
          })}
        </svg>
      )}
    </section>
  );
}
