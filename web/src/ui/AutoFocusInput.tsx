import type { JSX } from 'preact';
import { useEffect, useRef } from 'preact/hooks';

interface Props {
  class: string;
  type?: string;
  placeholder: string;
  value: string;
  disabled?: boolean;
  onValue: (text: string) => void;
  onEnter?: () => void;
  onPaste?: (e: JSX.TargetedClipboardEvent<HTMLInputElement>) => void;
  testId?: string;
}

/** A text field that takes the keyboard focus when it appears; Enter in it runs `onEnter`. */
export function AutoFocusInput(props: Props) {
  const { class: cls, type = 'text', placeholder, value, disabled, onValue, onEnter, onPaste, testId } = props;
  const ref = useRef<HTMLInputElement>(null);
  useEffect(() => {
    ref.current?.focus();
  }, []);
  return (
    <input
      ref={ref}
      class={cls}
      type={type}
      placeholder={placeholder}
      value={value}
      disabled={disabled}
      data-testid={testId}
      onInput={(e) => onValue(e.currentTarget.value)}
      onPaste={onPaste}
      onKeyDown={(e) => {
        if (e.key === 'Enter' && onEnter) onEnter();
      }}
    />
  );
}
