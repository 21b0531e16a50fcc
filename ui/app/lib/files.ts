export { fileFilter } from '../../base/lib/files';
