import { defineSetup } from '../base/builtin-modules';
import { setupDiaryPages } from './pages';

// The `diary` module: for now the day pages' own work (titles, reminders,
// pages made ahead of time, the settings block).
defineSetup('diary', (api) => setupDiaryPages(api));
