import { useState } from 'preact/hooks';
import type { AppInfo } from './appInfo';
import { writeClipboard } from './clipboard';
import { type SupportCode, supportLine } from './supportCodes';
import { CheckFilledIcon, ClipboardIcon } from '../ui/icons';

const CHECK_SHOWN_MS = 2000;

interface Props {
  text: string;
  code: SupportCode;
  appInfo: AppInfo;
  className?: string;
}

export function ErrorCodeChip({ text, code, appInfo, className }: Props) {
  const [copied, setCopied] = useState(false);
  const copy = async () => {
    try {
      await writeClipboard(supportLine(text, code, appInfo.version, appInfo.os));
    } catch {
      return;
    }
    setCopied(true);
    setTimeout(() => setCopied(false), CHECK_SHOWN_MS);
  };
  return (
    <span class={`code-chip ${className ?? ''}`} data-code={code}>
      <span class="code-chip-text">{text}</span>
      <span class="code-chip-code">[{code}]</span>
      <button type="button" class="code-chip-copy" title="Скопировать для поддержки" onClick={copy}>
        {copied ? <CheckFilledIcon /> : <ClipboardIcon />}
      </button>
    </span>
  );
}
