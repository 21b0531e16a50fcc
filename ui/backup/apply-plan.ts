import { flushSaves, upsertRecords } from '../notes/database';
import { updateNotes } from '../notes/store';
import { syncEngine } from '../sync/engine';
import type { RestorePlan } from './lib/plan';

/**
 * Writes a restore: folders and notes that are gone in one checked batch
 * (folders first), then the changes of existing notes as one edit through the
 * store, which takes their texts through the text states; everything is on
 * disk when this resolves, and sync is asked to send it.
 */
export async function applyPlan(plan: RestorePlan): Promise<void> {
  if (plan.folders.length || plan.adds.length) await upsertRecords(plan.adds, plan.folders);
  if (plan.updates.length) updateNotes(plan.updates);
  await flushSaves();
  try {
    // Restored records are not the store's own edits, which sync watches for.
    syncEngine().scheduleSync();
  } catch {
    /* a page without sync */
  }
}
