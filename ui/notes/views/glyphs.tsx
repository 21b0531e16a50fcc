// Drawings of the icon set as inline SVG. The icons offered first in the
// picker (and the few this folder's views use) are bundled; the whole set is a
// separate chunk fetched the first time something needs a name outside them.
import { signal } from '@preact/signals';
import {
  Folder as IFolder,
  FolderOpen as IFolderOpen,
  Home as IHome,
  Briefcase as IBriefcase,
  Book as IBook,
  BookOpen as IBookOpen,
  Library as ILibrary,
  Music as IMusic,
  Star as IStar,
  Heart as IHeart,
  Lightbulb as ILightbulb,
  Calendar as ICalendar,
  Clock as IClock,
  Camera as ICamera,
  Image as IImage,
  Film as IFilm,
  Gamepad2 as IGamepad2,
  Code as ICode,
  Terminal as ITerminal,
  Globe as IGlobe,
  Map as IMap,
  MapPin as IMapPin,
  Plane as IPlane,
  Car as ICar,
  Bike as IBike,
  Train as ITrain,
  ShoppingCart as IShoppingCart,
  ShoppingBag as IShoppingBag,
  CreditCard as ICreditCard,
  Wallet as IWallet,
  Coffee as ICoffee,
  Utensils as IUtensils,
  Apple as IApple,
  Carrot as ICarrot,
  Leaf as ILeaf,
  Flower as IFlower,
  Sprout as ISprout,
  Sun as ISun,
  Moon as IMoon,
  Cloud as ICloud,
  Flame as IFlame,
  Zap as IZap,
  Droplet as IDroplet,
  Dumbbell as IDumbbell,
  Stethoscope as IStethoscope,
  Pill as IPill,
  HeartPulse as IHeartPulse,
  GraduationCap as IGraduationCap,
  School as ISchool,
  Palette as IPalette,
  Brush as IBrush,
  PenTool as IPenTool,
  Pencil as IPencil,
  FileText as IFileText,
  Files as IFiles,
  Archive as IArchive,
  Inbox as IInbox,
  Mail as IMail,
  Phone as IPhone,
  MessageCircle as IMessageCircle,
  Users as IUsers,
  User as IUser,
  Baby as IBaby,
  PawPrint as IPawPrint,
  Dog as IDog,
  Cat as ICat,
  Gift as IGift,
  Trophy as ITrophy,
  Target as ITarget,
  Flag as IFlag,
  Bookmark as IBookmark,
  Tag as ITag,
  Lock as ILock,
  Key as IKey,
  Shield as IShield,
  Wrench as IWrench,
  Hammer as IHammer,
  Settings as ISettings,
  Cpu as ICpu,
  Database as IDatabase,
  Server as IServer,
  Wifi as IWifi,
  Mic as IMic,
  Headphones as IHeadphones,
  Guitar as IGuitar,
  Piano as IPiano,
  Drama as IDrama,
  Sparkles as ISparkles,
  Rocket as IRocket,
  Anchor as IAnchor,
  Mountain as IMountain,
  Trees as ITrees,
  Tent as ITent,
  Newspaper as INewspaper,
  Languages as ILanguages,
  Calculator as ICalculator,
  ChartBar as IChartBar,
  Receipt as IReceipt,
  PiggyBank as IPiggyBank,
  Handshake as IHandshake,
  Building as IBuilding,
  Hospital as IHospital,
  Church as IChurch,
  Landmark as ILandmark,
  Sofa as ISofa,
  Bed as IBed,
  Shirt as IShirt,
  Scissors as IScissors,
  Hourglass as IHourglass,
  Puzzle as IPuzzle,
  Dices as IDices,
  Smile as ISmile,
  Search as ISearch,
  ChevronRight as IChevronRight,
  ChevronDown as IChevronDown,
  Ellipsis as IEllipsis,
  Pin as IPin,
  PinOff as IPinOff,
  Check as ICheck,
  X as IX,
  Hash as IHash,
  Tags as ITags,
  Plus as IPlus,
  Trash2 as ITrash2,
} from 'lucide';
import { iconOrder, parseIcon, shownColour } from '../lib/folders';
import { Svg, type IconNode } from '../../base/views/Icon';

export type { IconNode };

const BUNDLED: Record<string, IconNode> = {
  Folder: IFolder,
  FolderOpen: IFolderOpen,
  Home: IHome,
  Briefcase: IBriefcase,
  Book: IBook,
  BookOpen: IBookOpen,
  Library: ILibrary,
  Music: IMusic,
  Star: IStar,
  Heart: IHeart,
  Lightbulb: ILightbulb,
  Calendar: ICalendar,
  Clock: IClock,
  Camera: ICamera,
  Image: IImage,
  Film: IFilm,
  Gamepad2: IGamepad2,
  Code: ICode,
  Terminal: ITerminal,
  Globe: IGlobe,
  Map: IMap,
  MapPin: IMapPin,
  Plane: IPlane,
  Car: ICar,
  Bike: IBike,
  Train: ITrain,
  ShoppingCart: IShoppingCart,
  ShoppingBag: IShoppingBag,
  CreditCard: ICreditCard,
  Wallet: IWallet,
  Coffee: ICoffee,
  Utensils: IUtensils,
  Apple: IApple,
  Carrot: ICarrot,
  Leaf: ILeaf,
  Flower: IFlower,
  Sprout: ISprout,
  Sun: ISun,
  Moon: IMoon,
  Cloud: ICloud,
  Flame: IFlame,
  Zap: IZap,
  Droplet: IDroplet,
  Dumbbell: IDumbbell,
  Stethoscope: IStethoscope,
  Pill: IPill,
  HeartPulse: IHeartPulse,
  GraduationCap: IGraduationCap,
  School: ISchool,
  Palette: IPalette,
  Brush: IBrush,
  PenTool: IPenTool,
  Pencil: IPencil,
  FileText: IFileText,
  Files: IFiles,
  Archive: IArchive,
  Inbox: IInbox,
  Mail: IMail,
  Phone: IPhone,
  MessageCircle: IMessageCircle,
  Users: IUsers,
  User: IUser,
  Baby: IBaby,
  PawPrint: IPawPrint,
  Dog: IDog,
  Cat: ICat,
  Gift: IGift,
  Trophy: ITrophy,
  Target: ITarget,
  Flag: IFlag,
  Bookmark: IBookmark,
  Tag: ITag,
  Lock: ILock,
  Key: IKey,
  Shield: IShield,
  Wrench: IWrench,
  Hammer: IHammer,
  Settings: ISettings,
  Cpu: ICpu,
  Database: IDatabase,
  Server: IServer,
  Wifi: IWifi,
  Mic: IMic,
  Headphones: IHeadphones,
  Guitar: IGuitar,
  Piano: IPiano,
  Drama: IDrama,
  Sparkles: ISparkles,
  Rocket: IRocket,
  Anchor: IAnchor,
  Mountain: IMountain,
  Trees: ITrees,
  Tent: ITent,
  Newspaper: INewspaper,
  Languages: ILanguages,
  Calculator: ICalculator,
  ChartBar: IChartBar,
  Receipt: IReceipt,
  PiggyBank: IPiggyBank,
  Handshake: IHandshake,
  Building: IBuilding,
  Hospital: IHospital,
  Church: IChurch,
  Landmark: ILandmark,
  Sofa: ISofa,
  Bed: IBed,
  Shirt: IShirt,
  Scissors: IScissors,
  Hourglass: IHourglass,
  Puzzle: IPuzzle,
  Dices: IDices,
  Smile: ISmile,
  Search: ISearch,
  ChevronRight: IChevronRight,
  ChevronDown: IChevronDown,
  Ellipsis: IEllipsis,
  Pin: IPin,
  PinOff: IPinOff,
  Check: ICheck,
  X: IX,
  Hash: IHash,
  Tags: ITags,
  Plus: IPlus,
  Trash2: ITrash2,
} as unknown as Record<string, IconNode>;

/** The whole icon set once loaded (name → drawing, aliases included). */
export const iconSet = signal<Record<string, IconNode> | null>(null);
let loading: Promise<Record<string, IconNode>> | null = null;

export function loadIconSet(): Promise<Record<string, IconNode>> {
  if (!loading) {
    // The set's own module, not the package entry: the entry is also imported
    // statically (for the bundled icons), which would pull the whole set into
    // the first chunk.
    loading = import('lucide/dist/esm/iconsAndAliases.mjs' as string).then((m: Record<string, unknown>) => {
      const set: Record<string, IconNode> = {};
      for (const [k, v] of Object.entries(m)) if (Array.isArray(v)) set[k] = v as IconNode;
      iconSet.value = set;
      return set;
    });
    loading.catch(() => (loading = null));
  }
  return loading;
}

let orderCache: string[] | null = null;

/** The picker's order of names over the loaded set. */
export function allIconNames(set: Record<string, IconNode>): string[] {
  if (!orderCache) orderCache = iconOrder(set);
  return orderCache;
}

function has(obj: object | null, name: string): boolean {
  return !!obj && Object.prototype.hasOwnProperty.call(obj, name);
}

export function drawingOf(name: string): IconNode | undefined {
  if (has(BUNDLED, name)) return BUNDLED[name];
  const set = iconSet.value;
  if (set && has(set, name)) return set[name];
  if (!set) void loadIconSet().catch(() => undefined);
  return undefined;
}

/** Whether a name is an icon of the set (names outside the bundled ones need the set loaded). */
export function knownIcon(name: string): boolean {
  return has(BUNDLED, name) || has(iconSet.value, name);
}

export { Svg };

/** A named icon of the set; nothing while an unbundled icon is still loading. */
export function NamedIcon({ name, size, color, class: cls }: { name: string; size?: number; color?: string; class?: string }) {
  const node = drawingOf(name);
  return node ? <Svg node={node} size={size} color={color} class={cls} /> : null;
}

/**
 * A folder's or note's badge: its emoji, its icon in the shown colour, or the
 * fallback symbol (a folder; a magnifier for a smart folder).
 */
export function Glyph(props: { value?: string; colour?: string; dark?: boolean; fallback?: 'folder' | 'smart' | 'none'; size?: number }) {
  const size = props.size ?? 16;
  const tint = shownColour(props.colour, props.dark ?? false);
  // Reading the set here re-renders the glyph once a lazily loaded set arrives.
  const set = iconSet.value;
  const icon = parseIcon(props.value, (n) => has(BUNDLED, n) || !set || has(set, n));
  if (icon.kind === 'emoji') {
    return (
      <span class="glyph glyph-emoji" style={{ fontSize: `${size - 1}px`, width: `${size}px` }} aria-hidden="true">
        {icon.text}
      </span>
    );
  }
  if (icon.kind === 'icon') {
    const node = drawingOf(icon.name);
    if (node) return <Svg node={node} size={size} color={tint} class="glyph" />;
  }
  if (props.fallback === 'none') return null;
  return <Svg node={props.fallback === 'smart' ? BUNDLED.Search : BUNDLED.Folder} size={size} color={tint} class="glyph" />;
}
