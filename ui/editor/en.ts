// English texts of this subsystem (Ukrainian source text → English).
const en: Record<string, string> = {
  'Без назви': 'Untitled',
  '🔒 Нотатка заблокована паролем': '🔒 Note is locked with a password',
  '[картинка]': '[image]',
};
export default en;
