import { shellOpen } from '../bridge/facilities';

const OUTSIDE = /^(https?:|mailto:|tel:)/i;

/** Links that ask for a new window open with the system's default handler instead. */
export function installOutsideLinks(): void {
  document.addEventListener('click', (e) => {
    const target = e.target;
    if (!(target instanceof Element)) return;
    const link = target.closest('a');
    if (!link || link.target !== '_blank') return;
    const href = link.getAttribute('href') ?? '';
    if (!OUTSIDE.test(href)) return;
    e.preventDefault();
    shellOpen(href).catch((err) => console.error('open failed:', err));
  });
}
