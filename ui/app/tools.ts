import { computed } from '@preact/signals';
import { modules, points, type ToolItem } from '../base/modules';

// The frame's tools: every module tool, then the link graph, which is not a
// module but opens the same way. The graph's code contributes its view when it
// is loaded, so the frame does not depend on it.

export const GRAPH_TOOL_ID = 'graph';

export const frameTools = computed<ToolItem[]>(() => {
  const list = [...modules.tools.value];
  const graph = points.linkGraphView.value;
  if (graph) list.push({ id: GRAPH_TOOL_ID, label: "Граф зв'язків", icon: 'graph', view: graph, editor: 'beside' });
  return list;
});

/** Opens a tool, or closes it when it is the open one. */
export function toggleTool(id: string, current: string | null): string | null {
  return current === id ? null : id;
}
