export function Wordmark({ size = 16 }: { size?: number }) {
  return (
    <span class="wordmark" style={{ fontSize: `${size}px` }}>
      <span class="wordmark-first">To</span>
      <span class="wordmark-second">lvex</span>
    </span>
  );
}
