// Reminders plug into the frame here: the note window, the chip, the bell in
// the title bar, the settings block, and the loop that runs while the root is
// mounted. Loaded once by the entry page; not a module, so always on.
import { t } from '../base/i18n';
import { points } from '../base/modules';
import { contribute } from '../base/points';
import { reminderOf } from './lib/schedule';
import { startReminderLoop } from './reminders';
import { NotificationSettings } from './views/NotificationSettings';
import { ReminderChip } from './views/ReminderChip';
import { openReminderWindow, ReminderWindow } from './views/ReminderWindow';

contribute(points.noteWindows, { remind: openReminderWindow });
contribute(points.overlays, { id: 'remind-window', view: ReminderWindow });
contribute(points.chips, { id: 'remind', view: ReminderChip });
contribute(points.titleButtons, {
  id: 'remind',
  label: t('Нагадати'),
  icon: 'bell',
  order: 30,
  when: (note) => note.deletedAt == null,
  pressed: (note) => {
    const r = reminderOf(note);
    return r !== null && !r.fired;
  },
  run: (note) => openReminderWindow(note.id),
});
contribute(points.settingsBlocks, { section: 'notify', view: NotificationSettings });
contribute(points.rootServices, startReminderLoop);
