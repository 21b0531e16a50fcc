// Note links plug into the frame here: the picker as the note window the
// frame's key, palette entry and toolbar button open, and the graph tool.
// Loaded once by the entry page; not a module, so always on.
import { points } from '../base/modules';
import { contribute } from '../base/points';
import { LinkGraph } from './views/LinkGraph';
import { LinkPicker, openLinkPicker } from './views/LinkPicker';

contribute(points.noteWindows, { linkPicker: openLinkPicker });
contribute(points.overlays, { id: 'link-picker', view: LinkPicker });
contribute(points.linkGraphView, LinkGraph);
