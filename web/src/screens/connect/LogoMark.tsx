import { VEX_ICON } from './pictures';

/** The logo mark filled with a colour: the picture serves only as a mask. */
export function LogoMark({ color }: { color: string }) {
  const mask = `url("${VEX_ICON}") center / contain no-repeat`;
  return (
    <span
      class="logo-mark"
      data-color={color}
      style={{ backgroundColor: color, mask, WebkitMask: mask } as Record<string, string>}
    />
  );
}
