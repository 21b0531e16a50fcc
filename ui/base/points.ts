import { computed, signal, type ReadonlySignal, type Signal } from '@preact/signals';

// Contribution points: the one way a part of the application lets others plug
// into it. The part that reads a point defines it, with a rule that combines
// every contribution into the value it uses (a list, "all must allow", "the
// first one", ...). Whoever can import it may contribute (features reach the
// frame's points through the module api); each contribution comes with its
// own withdrawal, and a module's contributions are withdrawn by the registry
// when the module stops. There is no slot to
// overwrite, so two contributors never silently replace each other.

/** One contribution, tagged with the module that made it (if any). */
export interface PointEntry<T> {
  readonly value: T;
  readonly module?: string;
}

/**
 * A point is the signal of its combined value (`value`, `peek`, `subscribe`),
 * so views that read it follow changes.
 */
export interface Point<T, R = readonly T[]> extends ReadonlySignal<R> {
  /** A name for messages. */
  readonly name: string;
  /** Every current contribution, in the order they were made. */
  readonly entries: ReadonlySignal<readonly PointEntry<T>[]>;
  /** Only carries the contribution type. */
  readonly contributionType?: T;
}

const lists = new WeakMap<object, Signal<readonly PointEntry<unknown>[]>>();

/** A point whose value is the list of contributed values. */
export function definePoint<T>(name: string): Point<T, readonly T[]>;
/** A point whose value is `combine` over the contributed values (called with none as well). */
export function definePoint<T, R>(name: string, combine: (values: readonly T[]) => R): Point<T, R>;
export function definePoint<T, R>(name: string, combine?: (values: readonly T[]) => R): Point<T, R> {
  const list = signal<readonly PointEntry<T>[]>([]);
  const values = computed(() => list.value.map((e) => e.value));
  const value = combine ? computed(() => combine(values.value)) : values;
  const point = Object.assign(value, { name, entries: list }) as unknown as Point<T, R>;
  lists.set(point, list as Signal<readonly PointEntry<unknown>[]>);
  return point;
}

/**
 * Adds a value to a point; returns its withdrawal (calling it again does
 * nothing). Modules use `api.contribute`, which withdraws on stop by itself.
 */
export function contribute<T>(point: Point<T, unknown>, value: T, module?: string): () => void {
  const list = lists.get(point) as Signal<readonly PointEntry<T>[]>;
  const entry: PointEntry<T> = module === undefined ? { value } : { value, module };
  list.value = [...list.peek(), entry];
  return () => {
    if (list.peek().includes(entry)) list.value = list.peek().filter((e) => e !== entry);
  };
}

// Combining rules shared by several points.

/** The first contribution, or the fallback while there is none. */
export const firstOr =
  <T>(fallback: T) =>
  (values: readonly T[]): T =>
    values.length ? values[0]! : fallback;
