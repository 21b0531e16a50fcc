import type { Note } from '../../base/lib/records';
import { linkTargets } from '../../format/text';

// The link graph: which notes link to which by their own titles, and a
// force-directed layout of the most linked ones. Computed on demand and never
// stored; pure, so the layout is the same for the same notes everywhere.

export interface GraphNode {
  id: string;
  title: string;
  x: number;
  y: number;
  /** Edges that start or end here. */
  links: number;
}

export interface GraphEdge {
  from: string;
  to: string;
}

export interface Graph {
  nodes: GraphNode[];
  edges: GraphEdge[];
}

export const GRAPH_SIZE = 640;
export const MAX_NODES = 120;
export const ROUNDS = 220;

export interface GraphOptions {
  showUnlinked: boolean;
  size?: number;
  /** Folders whose notes stay out (the templates folder tree). */
  excludedFolders?: ReadonlySet<string>;
  /** The title of a note without one. */
  untitled: string;
}

/** Edges between live notes by own titles; each ordered pair once, never a note to itself. */
export function linkEdges(notes: readonly Note[]): GraphEdge[] {
  const byTitle = new Map<string, string>();
  for (const n of notes) {
    const key = n.title.trim().toLowerCase();
    if (key && !byTitle.has(key)) byTitle.set(key, n.id);
  }
  const seen = new Set<string>();
  const edges: GraphEdge[] = [];
  for (const n of notes) {
    if (!n.text.includes('[[')) continue;
    for (const target of linkTargets(n.text)) {
      const to = byTitle.get(target);
      if (!to || to === n.id) continue;
      const key = n.id + '\u0000' + to;
      if (seen.has(key)) continue;
      seen.add(key);
      edges.push({ from: n.id, to });
    }
  }
  return edges;
}

/** The graph of the notes (in list order): nodes placed by the relaxation, and their edges. */
export function buildGraph(all: readonly Note[], opts: GraphOptions): Graph {
  const size = opts.size ?? GRAPH_SIZE;
  const excluded = opts.excludedFolders;
  const notes = all.filter((n) => n.deletedAt == null && !(excluded && excluded.has(n.collectionId)));
  const allEdges = linkEdges(notes);
  const degree = new Map<string, number>();
  for (const e of allEdges) {
    degree.set(e.from, (degree.get(e.from) ?? 0) + 1);
    degree.set(e.to, (degree.get(e.to) ?? 0) + 1);
  }
  // Array sort is stable: equal degrees keep the list order.
  const chosen = notes
    .filter((n) => opts.showUnlinked || (degree.get(n.id) ?? 0) > 0)
    .sort((a, b) => (degree.get(b.id) ?? 0) - (degree.get(a.id) ?? 0))
    .slice(0, MAX_NODES);
  const index = new Map(chosen.map((n, i) => [n.id, i]));
  const edges = allEdges.filter((e) => index.has(e.from) && index.has(e.to));

  const count = chosen.length;
  const xs = new Float64Array(count);
  const ys = new Float64Array(count);
  const half = size / 2;
  for (let i = 0; i < count; i++) {
    const angle = (i / Math.max(1, count)) * 2 * Math.PI;
    xs[i] = half + Math.cos(angle) * 0.3 * size;
    ys[i] = half + Math.sin(angle) * 0.3 * size;
  }
  const ends = edges.map((e) => [index.get(e.from)!, index.get(e.to)!] as const);
  const fx = new Float64Array(count);
  const fy = new Float64Array(count);
  const clamp = (v: number) => (v < -12 ? -12 : v > 12 ? 12 : v);
  for (let k = 0; k < ROUNDS; k++) {
    fx.fill(0);
    fy.fill(0);
    for (let a = 0; a < count; a++) {
      for (let b = a + 1; b < count; b++) {
        const dx = xs[a] - xs[b];
        const dy = ys[a] - ys[b];
        const sq = dx * dx + dy * dy;
        const s = 5200 / Math.max(sq, 25);
        // two nodes on one spot have no direction between them: no push
        const len = Math.sqrt(sq);
        const ux = len > 0 ? dx / len : 0;
        const uy = len > 0 ? dy / len : 0;
        fx[a] += s * ux;
        fy[a] += s * uy;
        fx[b] -= s * ux;
        fy[b] -= s * uy;
      }
    }
    for (const [a, b] of ends) {
      const dx = xs[b] - xs[a];
      const dy = ys[b] - ys[a];
      const d = Math.max(Math.sqrt(dx * dx + dy * dy), 1);
      const s = (d - 90) * 0.04;
      fx[a] += (s * dx) / d;
      fy[a] += (s * dy) / d;
      fx[b] -= (s * dx) / d;
      fy[b] -= (s * dy) / d;
    }
    const cool = 1 - k / 260;
    for (let i = 0; i < count; i++) {
      fx[i] += (half - xs[i]) * 0.012;
      fy[i] += (half - ys[i]) * 0.012;
      xs[i] = Math.min(size - 20, Math.max(20, xs[i] + clamp(fx[i]) * cool));
      ys[i] = Math.min(size - 20, Math.max(20, ys[i] + clamp(fy[i]) * cool));
    }
  }

  const nodes = chosen.map((n, i) => ({
    id: n.id,
    title: n.title.trim() || opts.untitled,
    x: xs[i],
    y: ys[i],
    links: degree.get(n.id) ?? 0,
  }));
  return { nodes, edges };
}

/** A node's radius: bigger with more links, up to eight. */
export function nodeRadius(links: number): number {
  return 6 + 1.6 * Math.min(links, 8);
}

/** A node's label: at most 22 characters, else the first 21 and "…". */
export function nodeLabel(title: string): string {
  const chars = Array.from(title);
  return chars.length > 22 ? chars.slice(0, 21).join('') + '…' : title;
}
