import { Svg, type IconNode } from '../../base/views/Icon';
import {
  Bold,
  ChevronLeft,
  ChevronRight,
  Code,
  Eraser,
  FileSymlink,
  Heading1,
  Heading2,
  Image,
  Italic,
  Link,
  List,
  ListChecks,
  Mic,
  Paperclip,
  Pencil,
  Redo2,
  Smile,
  Strikethrough,
  Table,
  Undo2,
  X,
  CaseSensitive,
  ChevronUp,
  ChevronDown,
  Replace,
} from 'lucide';

// The editing bar's icons, inline SVG so they follow the text colour.

const ICONS: Record<string, unknown> = {
  bold: Bold,
  italic: Italic,
  strike: Strikethrough,
  code: Code,
  eraser: Eraser,
  noteLink: FileSymlink,
  h1: Heading1,
  h2: Heading2,
  image: Image,
  link: Link,
  list: List,
  checklist: ListChecks,
  mic: Mic,
  file: Paperclip,
  edit: Pencil,
  redo: Redo2,
  undo: Undo2,
  emoji: Smile,
  table: Table,
  prev: ChevronLeft,
  next: ChevronRight,
  up: ChevronUp,
  down: ChevronDown,
  close: X,
  matchCase: CaseSensitive,
  replace: Replace,
};

export function EdIcon({ name, size = 16 }: { name: string; size?: number }) {
  const node = ICONS[name] as IconNode | undefined;
  return node ? Svg({ node, size }) : null;
}
