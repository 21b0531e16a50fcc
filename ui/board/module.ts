import { defineSetup } from '../base/builtin-modules';
import { BoardView } from './views/BoardView';

// The `board` module: one tool, with the opened note in a drawer beside the
// columns. The palette offers it with the other tools.
defineSetup('board', (api) => {
  api.addTool({ id: 'board', label: 'Дошка', icon: 'board', view: BoardView, editor: 'drawer' });
});
