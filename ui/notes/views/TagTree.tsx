import { signal } from '@preact/signals';
import { t } from '../../base/i18n';
import { state } from '../../base/state';
import { shownColour } from '../lib/folders';
import type { TagNode } from '../lib/tags';
import { showTag, tagColour, tagTreeNodes } from '../tags';
import { NamedIcon } from './glyphs';

// The tag tree (phone tag screen, sidebar tag cloud): expanded at first,
// 14 px per level; a click shows the tag's notes, or clears the filter when
// that tag is already in it.

const collapsed = signal<ReadonlySet<string>>(new Set());

function toggle(path: string): void {
  const next = new Set(collapsed.peek());
  if (next.has(path)) next.delete(path);
  else next.add(path);
  collapsed.value = next;
}

function Branch({ nodes, depth }: { nodes: TagNode[]; depth: number }) {
  const filter = state.tags.value;
  return (
    <ul class="tag-tree" role={depth === 0 ? 'tree' : 'group'}>
      {nodes.map((n) => {
        const open = !collapsed.value.has(n.path);
        const on = filter.includes(n.path);
        return (
          <li key={n.path} role="treeitem" aria-expanded={n.children.length ? open : undefined}>
            <div class={`tag-tree-row ${on ? 'is-on' : ''}`} style={{ paddingLeft: `${depth * 14}px` }}>
              {n.children.length > 0 ? (
                <button type="button" class="folder-expand" aria-label={open ? t('Згорнути') : t('Розгорнути')} onClick={() => toggle(n.path)}>
                  <NamedIcon name={open ? 'ChevronDown' : 'ChevronRight'} size={13} />
                </button>
              ) : (
                <span class="folder-expand-gap" />
              )}
              <button
                type="button"
                class="folder-main"
                onClick={() => {
                  if (state.tags.peek().includes(n.path)) state.tags.value = [];
                  else showTag(n.path);
                }}
              >
                <span class="tag-dot" style={{ background: shownColour(tagColour(n.path), state.dark.value) }} />
                <span class="nav-label">{n.name}</span>
                <span class="nav-count">{n.count}</span>
              </button>
            </div>
            {open && n.children.length > 0 && <Branch nodes={n.children} depth={depth + 1} />}
          </li>
        );
      })}
    </ul>
  );
}

export function TagTree() {
  const nodes = tagTreeNodes.value;
  if (!nodes.length) return <p class="nav-empty">{t('Тегів ще немає')}</p>;
  return <Branch nodes={nodes} depth={0} />;
}
