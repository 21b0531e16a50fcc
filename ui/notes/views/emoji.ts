import { signal } from '@preact/signals';
import { language } from '../../base/i18n';

// The emoji catalogue of the interface language, fetched on first use: groups
// of emoji, each emoji with its search keywords (its name and tags).

export interface EmojiEntry {
  emoji: string;
  keywords: string;
}
export interface EmojiGroup {
  name: string;
  items: EmojiEntry[];
}

interface CompactEmoji {
  unicode: string;
  label?: string;
  tags?: string[];
  group?: number;
  order?: number;
}
interface Messages {
  groups: { key: string; message: string; order: number }[];
}

export const emojiGroups = signal<EmojiGroup[] | null>(null);
let loading: Promise<EmojiGroup[]> | null = null;

/** The component group (skin tones, hair) is not something to pick on its own. */
const COMPONENT_GROUP = 2;

export function buildGroups(data: CompactEmoji[], messages: Messages): EmojiGroup[] {
  const groups = [...messages.groups].sort((a, b) => a.order - b.order);
  const byGroup = new Map<number, CompactEmoji[]>();
  for (const e of data) {
    if (typeof e.group !== 'number' || e.group === COMPONENT_GROUP || !e.unicode) continue;
    const list = byGroup.get(e.group) ?? [];
    list.push(e);
    byGroup.set(e.group, list);
  }
  return groups
    .filter((g) => byGroup.has(g.order))
    .map((g) => ({
      name: g.message.charAt(0).toUpperCase() + g.message.slice(1),
      items: byGroup
        .get(g.order)!
        .sort((a, b) => (a.order ?? 0) - (b.order ?? 0))
        .map((e) => ({ emoji: e.unicode, keywords: [e.label ?? '', ...(e.tags ?? [])].join(' ').toLowerCase() })),
    }));
}

export function loadEmoji(): Promise<EmojiGroup[]> {
  if (!loading) {
    const uk = language === 'uk';
    const data = uk ? import('emojibase-data/uk/compact.json') : import('emojibase-data/en/compact.json');
    const messages = uk ? import('emojibase-data/uk/messages.json') : import('emojibase-data/en/messages.json');
    loading = Promise.all([data, messages]).then(([d, m]) => {
      const groups = buildGroups(
        (d as unknown as { default: CompactEmoji[] }).default,
        (m as unknown as { default: Messages }).default,
      );
      emojiGroups.value = groups;
      return groups;
    });
    loading.catch(() => (loading = null));
  }
  return loading;
}

/** Keeps an emoji when its keywords contain the query or it is the query; empty groups go. */
export function filterEmoji(groups: readonly EmojiGroup[], query: string): EmojiGroup[] {
  const q = query.trim().toLowerCase();
  if (!q) return groups as EmojiGroup[];
  return groups
    .map((g) => ({ name: g.name, items: g.items.filter((e) => e.keywords.includes(q) || e.emoji === q) }))
    .filter((g) => g.items.length > 0);
}
