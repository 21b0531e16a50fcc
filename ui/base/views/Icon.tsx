import { h } from 'preact';
import {
  Archive,
  Bell,
  Blocks,
  CalendarDays,
  ChevronLeft,
  ChevronRight,
  Copy,
  Database,
  Ellipsis,
  FileText,
  Folder,
  FolderPlus,
  Folders,
  Info,
  Kanban,
  LayoutGrid,
  Lock,
  Minus,
  Network,
  PanelLeft,
  Pin,
  Plus,
  Puzzle,
  RefreshCw,
  Search,
  Settings,
  Sparkles,
  Square,
  SquarePen,
  Star,
  Trash2,
  User,
  Wrench,
  X,
} from 'lucide';

// The frame's icons, drawn from lucide's node lists as inline SVG so that no
// icon needs a separate request and each one follows the text colour.
export type IconNode = [string, Record<string, string | number | undefined>][];

const ICONS = {
  archive: Archive,
  bell: Bell,
  blocks: Blocks,
  calendar: CalendarDays,
  back: ChevronLeft,
  chevron: ChevronRight,
  restore: Copy,
  data: Database,
  more: Ellipsis,
  note: FileText,
  folder: Folder,
  folderPlus: FolderPlus,
  folders: Folders,
  info: Info,
  board: Kanban,
  grid: LayoutGrid,
  minimize: Minus,
  graph: Network,
  list: PanelLeft,
  lock: Lock,
  pin: Pin,
  plus: Plus,
  puzzle: Puzzle,
  sync: RefreshCw,
  search: Search,
  settings: Settings,
  sparkles: Sparkles,
  maximize: Square,
  newNote: SquarePen,
  star: Star,
  trash: Trash2,
  user: User,
  tools: Wrench,
  close: X,
} satisfies Record<string, unknown>;

export type IconName = keyof typeof ICONS;

/** Draws one icon-set drawing; every icon in the app goes through here. */
export function Svg({ node, size = 16, color, class: cls }: { node: IconNode; size?: number; color?: string; class?: string }) {
  return h(
    'svg',
    {
      class: `icon ${cls ?? ''}`,
      width: size,
      height: size,
      viewBox: '0 0 24 24',
      fill: 'none',
      stroke: color ?? 'currentColor',
      'stroke-width': 1.75,
      'stroke-linecap': 'round',
      'stroke-linejoin': 'round',
      'aria-hidden': 'true',
      focusable: 'false',
    },
    node.map(([tag, attrs], i) => h(tag, { key: i, ...attrs })),
  );
}

export function Icon({ name, size = 16, class: cls }: { name: IconName | string; size?: number; class?: string }) {
  const node = (ICONS as Record<string, unknown>)[name] as IconNode | undefined;
  return node ? Svg({ node, size, class: cls }) : null;
}
