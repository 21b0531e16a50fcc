// Saving lives in base so that features can save what they produce.
export { saveFile } from '../base/save-file';
