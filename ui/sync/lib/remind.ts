// How two versions of a note's reminder combine. A note record travels whole,
// so without this the newer record's reminder would win even when it is only
// newer because of a text edit made before that device saw the reminder
// fire: the reminder would come back unfired and go off a second time. For
// one reminder time, "fired" only ever goes from false to true, so either
// side having fired it means it has fired; a different time is a new
// reminder, and the newer record's choice stands.

export interface NoteReminder {
  at: number;
  fired?: boolean;
}

function valid(v: unknown): v is NoteReminder {
  return typeof v === 'object' && v !== null && typeof (v as { at?: unknown }).at === 'number';
}

/** The reminder of the merged note (undefined: none), from the local and incoming ones. */
export function mergeReminder(local: unknown, incoming: unknown, incomingNewer: boolean): NoteReminder | undefined {
  const newer = incomingNewer ? incoming : local;
  const older = incomingNewer ? local : incoming;
  if (!valid(newer)) return undefined;
  if (valid(older) && older.at === newer.at && (older.fired === true || newer.fired === true)) return { ...newer, fired: true };
  return newer;
}
