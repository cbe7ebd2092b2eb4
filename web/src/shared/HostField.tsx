import { normalizeDomain } from '../session/domain';
import { AutoFocusInput } from '../ui/AutoFocusInput';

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
  return (
    <AutoFocusInput
      class="field"
      placeholder={placeholder}
      value={value}
      disabled={disabled}
      onValue={onValue}
      onEnter={onEnter}
      onPaste={(e) => {
        const pasted = e.clipboardData?.getData('text/plain');
        if (!pasted) return;
        e.preventDefault();
        const input = e.currentTarget;
        input.setRangeText(normalizeDomain(pasted), input.selectionStart ?? 0, input.selectionEnd ?? 0, 'end');
        onValue(input.value);
      }}
    />
  );
}
