/** The application mark: a folded note page. Matches favicon.svg. */
export function Logo({ size = 22 }: { size?: number }) {
  return (
    <svg class="logo" width={size} height={size} viewBox="0 0 64 64" aria-hidden="true">
      <rect x="4" y="4" width="56" height="56" rx="15" fill="#3b6ef6" />
      <path d="M21 18h16l9 9v19a3 3 0 0 1-3 3H21a3 3 0 0 1-3-3V21a3 3 0 0 1 3-3z" fill="#fff" />
      <path d="M37 18v7a2 2 0 0 0 2 2h7" fill="#c9d7fd" />
      <path d="M24 35h16M24 41h10" stroke="#3b6ef6" stroke-width="3" stroke-linecap="round" />
    </svg>
  );
}
