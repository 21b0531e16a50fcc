import { describe, expect, it } from 'vitest';
import { newNote, type Note } from '../../base/lib/records';
import { buildGraph, GRAPH_SIZE, linkEdges, MAX_NODES, nodeLabel, nodeRadius } from './graph';

const n = (id: string, title: string, text = '', more: Partial<Note> = {}) => newNote({ created: 1, id, title, text, ...more });
const opts = { showUnlinked: false, untitled: 'Без назви' };
const pairs = (notes: Note[]) => linkEdges(notes).map((e) => `${e.from}>${e.to}`);

describe('link edges', () => {
  it('each ordered pair once, no self-edge, links by own title only', () => {
    const notes = [
      n('a', 'Alpha', '[[Beta]] and [[beta]] again, [[Alpha]] itself, [[beta|shown]]'),
      n('b', 'Beta', 'back to [[ALPHA]]'),
      n('c', '', 'Gamma line\n\n[[Alpha]]'),
      n('d', 'Delta', '[[Gamma line]] is only a derived title'),
    ];
    expect(pairs(notes)).toEqual(['a>b', 'b>a', 'c>a']);
  });

  it('two notes of one title: links go to the first in list order', () => {
    const notes = [n('x', 'Plan'), n('y', 'plan'), n('z', 'Z', '[[PLAN]]')];
    expect(pairs(notes)).toEqual(['z>x']);
  });
});

describe('the graph', () => {
  const notes = [
    n('hub', 'Hub', '[[One]] [[Two]] [[Three]]'),
    n('one', 'One', '[[Hub]]'),
    n('two', 'Two'),
    n('three', 'Three'),
    n('alone', 'Alone'),
    n('gone', 'Gone', '[[Hub]]', { deletedAt: 5 }),
    n('tpl', 'Template', '[[Hub]]', { collectionId: 'templates' }),
  ];

  it('nodes are the linked live notes outside the templates, by degree; every edge once', () => {
    const g = buildGraph(notes, { ...opts, excludedFolders: new Set(['templates']) });
    expect(g.nodes.map((x) => [x.id, x.links])).toEqual([['hub', 4], ['one', 2], ['two', 1], ['three', 1]]);
    expect(g.edges).toEqual([
      { from: 'hub', to: 'one' },
      { from: 'hub', to: 'two' },
      { from: 'hub', to: 'three' },
      { from: 'one', to: 'hub' },
    ]);
  });

  it('shows unlinked notes on request, and nothing without links', () => {
    expect(buildGraph(notes, { ...opts, showUnlinked: true, excludedFolders: new Set(['templates']) }).nodes.map((x) => x.id)).toContain('alone');
    expect(buildGraph([n('a', 'A'), n('b', 'B', '[[b]]')], opts)).toEqual({ nodes: [], edges: [] });
  });

  it('keeps nodes inside the drawing, apart, and linked nodes nearer than the rest', () => {
    const g = buildGraph(notes, { ...opts, showUnlinked: true });
    for (const p of g.nodes) {
      expect(p.x).toBeGreaterThanOrEqual(20);
      expect(p.x).toBeLessThanOrEqual(GRAPH_SIZE - 20);
      expect(p.y).toBeGreaterThanOrEqual(20);
      expect(p.y).toBeLessThanOrEqual(GRAPH_SIZE - 20);
    }
    const at = (id: string) => g.nodes.find((x) => x.id === id)!;
    const dist = (a: string, b: string) => Math.hypot(at(a).x - at(b).x, at(a).y - at(b).y);
    expect(dist('hub', 'one')).toBeLessThan(dist('one', 'alone'));
    expect(dist('two', 'three')).toBeGreaterThan(20);
    // the same notes always give the same drawing
    expect(buildGraph(notes, { ...opts, showUnlinked: true })).toEqual(g);
  });

  it('takes at most 120 nodes, the most linked', () => {
    const many = Array.from({ length: 200 }, (_, i) => n('n' + i, 'N' + i, i < 150 ? `[[N${(i + 1) % 150}]]` : ''));
    many.push(n('star', 'Star', many.slice(0, 10).map((x) => `[[${x.title}]]`).join(' ')));
    const g = buildGraph(many, opts);
    expect(g.nodes).toHaveLength(MAX_NODES);
    expect(g.nodes[0]!.id).toBe('star');
    const ids = new Set(g.nodes.map((x) => x.id));
    expect(g.edges.every((e) => ids.has(e.from) && ids.has(e.to))).toBe(true);
  });

  it('labels and radii', () => {
    expect(nodeLabel('a'.repeat(22))).toBe('a'.repeat(22));
    expect(nodeLabel('b'.repeat(23))).toBe('b'.repeat(21) + '…');
    expect([0, 3, 8, 20].map(nodeRadius)).toEqual([6, 10.8, 18.8, 18.8]);
  });
});
