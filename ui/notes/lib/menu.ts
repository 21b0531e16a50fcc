// Where a pop-up menu goes. A request names a point and how the menu hangs
// from it; the menu, once measured, is pulled back inside the visible
// viewport so that no entry is ever out of reach.

/** Room kept between a menu and every edge of the viewport. */
export const MENU_EDGE = 8;
/** Gap between an anchor element and the menu it opens. */
export const MENU_GAP = 8;

export interface MenuAnchor {
  x: number;
  y: number;
  /** `right`: x is where the menu's right edge goes. */
  align?: 'right';
  /** Opens upwards: y is where the menu's bottom edge goes. */
  up?: boolean;
}

export interface Box {
  width: number;
  height: number;
}

export interface MenuPlace {
  left: number;
  top: number;
  /** The menu scrolls beyond this. */
  maxHeight: number;
}

export function placeMenu(at: MenuAnchor, menu: Box, viewport: Box): MenuPlace {
  const maxHeight = Math.max(0, viewport.height - 2 * MENU_EDGE);
  const height = Math.min(menu.height, maxHeight);
  const left = at.align === 'right' ? at.x - menu.width : at.x;
  const top = at.up ? at.y - height : at.y;
  const clamp = (v: number, size: number, limit: number) => Math.max(MENU_EDGE, Math.min(v, limit - size - MENU_EDGE));
  return { left: clamp(left, menu.width, viewport.width), top: clamp(top, height, viewport.height), maxHeight };
}

/** The request for a menu hanging from an element: below it, or above it when `up`. */
export function anchorAt(rect: { left: number; right: number; top: number; bottom: number }, opts: { align?: 'right'; up?: boolean } = {}): MenuAnchor {
  return {
    x: opts.align === 'right' ? rect.right : rect.left,
    y: opts.up ? rect.top - MENU_GAP : rect.bottom + MENU_GAP,
    ...(opts.align ? { align: opts.align } : {}),
    ...(opts.up ? { up: true } : {}),
  };
}
