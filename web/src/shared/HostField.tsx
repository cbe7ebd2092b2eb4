import { useEffect, useRef } from 'preact/hooks';
import { normalizeDomain } from '../session/domain';

interface Props {
  value: string;
  placeholder: string;
  disabled?: boolean;
  onValue: (text: string) => void;
  /** Enter in the field: the sheet saves, and the save normalises what was typed. */
  onEnter: () => void;
}

/**
 * The field of a sheet that takes a host name, focused when it appears. What is typed stays as
 * typed: halfway through an address its ":" or "/" is no end yet, and cutting there loses the
 * rest. A paste is a whole address, so it is cut to its host at once.
 */
export function HostField({ value, placeholder, disabled = false, onValue, onEnter }: Props) {
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => {
    field.current?.focus();
  }, []);
  return (
    <input
      ref={field}
      class="field"
      type="text"
      placeholder={placeholder}
      value={value}
      disabled={disabled}
      onInput={(e) => onValue(e.currentTarget.value)}
      onPaste={(e) => {
        const pasted = e.clipboardData?.getData('text/plain');
        if (!pasted) return;
        e.preventDefault();
        const input = e.currentTarget;
        input.setRangeText(normalizeDomain(pasted), input.selectionStart ?? 0, input.selectionEnd ?? 0, 'end');
        onValue(input.value);
      }}
      onKeyDown={(e) => {
        if (e.key === 'Enter') onEnter();
      }}
    />
  );
}
