// The change-event bus. Listeners run synchronously, in subscription order,
// so a listener sees the state exactly as the operation left it.

export type Listener = (payload?: unknown) => void;

const listeners = new Map<string, Listener[]>();

export function on(event: string, listener: Listener): () => void {
  const list = listeners.get(event) ?? [];
  listeners.set(event, [...list, listener]);
  return () => {
    const cur = listeners.get(event);
    if (cur) listeners.set(event, cur.filter((l) => l !== listener));
  };
}

export function emit(event: string, payload?: unknown): void {
  // A snapshot: a listener that unsubscribes another must not skip it mid-delivery.
  for (const l of listeners.get(event) ?? []) {
    try {
      l(payload);
    } catch (err) {
      console.error(`listener of ${event} failed`, err);
    }
  }
}
