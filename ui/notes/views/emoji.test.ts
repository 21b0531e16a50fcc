import { describe, expect, it } from 'vitest';
import uk from 'emojibase-data/uk/compact.json';
import ukMessages from 'emojibase-data/uk/messages.json';
import { buildGroups, filterEmoji } from './emoji';

describe('emoji catalogue', () => {
  const groups = buildGroups(uk as never, ukMessages as never);

  it('groups the Ukrainian catalogue in order, without the component group', () => {
    expect(groups[0].name).toBe('Смайлики та емоції');
    expect(groups.some((g) => g.name.toLowerCase() === 'компоненти')).toBe(false);
    expect(groups.flatMap((g) => g.items).length).toBeGreaterThan(1500);
  });

  it.each([
    ['нота', '🎵', true],
    ['  МУЗИЧ ', '🎵', true],
    ['🎵', '🎵', true],
    ['кіт', '🐈\uFE0F', true],
    ['zzzz-nothing', '🎵', false],
  ])('query %j finds %s: %s', (q, emoji, found) => {
    const out = filterEmoji(groups, q);
    expect(out.some((g) => g.items.some((e) => e.emoji === emoji))).toBe(found);
    expect(out.every((g) => g.items.length > 0)).toBe(true);
  });
});
