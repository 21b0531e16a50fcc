// English texts of the application frame, settings and shared services.
const en: Record<string, string> = {
  'Завантаження': 'Loading',
  'Завантаження…': 'Loading…',
  'Помилка': 'Error',
};
export default en;
