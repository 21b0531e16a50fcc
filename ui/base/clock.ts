// The app clock: device time plus the server skew measured by sync. Skews under
// 2 s are noise and are ignored, so an unsynced device stamps plain time.
let skew = 0;

export function setClockSkew(ms: number): void {
  skew = Number.isFinite(ms) && Math.abs(ms) >= 2000 ? Math.round(ms) : 0;
}

export function clockSkew(): number {
  return skew;
}

/** Stamps for `created`/`updated` of notes and collections. */
export function appNow(): number {
  return Date.now() + skew;
}

/** Stamps for trash, tombstones and file records. */
export function deviceNow(): number {
  return Date.now();
}
