export function Switch({ on }: { on: boolean }) {
  return (
    <span class={`switch ${on ? 'switch-on' : ''}`} role="switch" aria-checked={on}>
      <span class="switch-knob" />
    </span>
  );
}
