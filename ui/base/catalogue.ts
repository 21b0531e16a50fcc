import type { Catalogue } from './lib/i18n';

// Each subsystem keeps its own English texts in `<subsystem>/en.ts` (default
// export: Ukrainian source text → English). They are merged here so that no
// two subsystems edit one shared file.
const parts = import.meta.glob<{ default: Catalogue }>('../*/en.ts', { eager: true });

export const catalogue: Catalogue = Object.freeze(
  Object.assign({}, ...Object.keys(parts).sort().map((k) => parts[k].default)),
);
