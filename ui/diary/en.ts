// English texts of this subsystem (Ukrainian source text → English).
const en: Record<string, string> = {};
export default en;
