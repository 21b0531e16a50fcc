import { gridColumns, gridTemplate, type Column } from '../lib/layout';
import { t } from '../../base/i18n';
import { state } from '../../base/state';
import { frameTools } from '../tools';
import { NotePane } from '../../editor/NotePane';
import { NoteList } from '../../notes/views/NoteList';
import { DetailsPanel } from '../../notes/views/NoteHeader';
import { Sidebar } from './Sidebar';

function ToolPane() {
  const tool = frameTools.value.find((x) => x.id === state.tool.value);
  if (!tool) return null;
  const View = tool.view;
  return (
    <section class="pane tool-pane" aria-label={t(tool.label)}>
      <View />
    </section>
  );
}


export function DesktopLayout() {
  const tool = frameTools.value.find((x) => x.id === state.tool.value) ?? null;
  const toolEditor = tool?.editor ?? 'none';
  const cols = gridColumns({
    focus: state.focus.value,
    tool: tool ? tool.id : null,
    toolEditor,
    toolWide: state.toolWide.value,
    selected: state.selectedId.value !== null,
    listOpen: state.listOpen.value,
    details: state.details.value,
    wide: state.wide.value,
  });
  const render = (c: Column) => {
    switch (c) {
      case 'sidebar':
        return <Sidebar key="sidebar" />;
      case 'list':
        return <NoteList key="list" />;
      case 'editor':
        return <NotePane key="editor" />;
      case 'details':
        return <DetailsPanel key="details" />;
      case 'tool':
        return <ToolPane key="tool" />;
      case 'drawer':
        return (
          <div key="drawer" class="drawer">
            <NotePane />
          </div>
        );
    }
  };
  return (
    <div class={`desk-grid ${state.focus.value ? 'is-focus' : ''}`} style={{ gridTemplateColumns: gridTemplate(cols, toolEditor) }}>
      {cols.map(render)}
    </div>
  );
}
