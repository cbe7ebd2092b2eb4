const BASE = 'Не удалось проверить обновление.';
const DETAIL_MAX = 100;

/** The message of a failed update step: the base text with the failure's detail on one line. */
export function updateErrorText(failure: unknown): string {
  if (failure instanceof Error) {
    const detail = failure.message.replace(/\s+/g, ' ').trim();
    if (detail !== '') {
      const cut = detail.length > DETAIL_MAX ? `${detail.slice(0, DETAIL_MAX - 3)}…` : detail;
      return `${BASE} ${cut}`;
    }
  }
  return `${BASE} Проверьте сеть.`;
}
