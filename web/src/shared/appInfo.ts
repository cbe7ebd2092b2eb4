import { useEffect, useState } from 'preact/hooks';
import { getVersion } from '../bridge/facilities';
import { useAlive } from './lifetime';
import { osName } from './platform';

export interface AppInfo {
  version: string;
  os: string;
}

/** The version (asked of the shell once, when the asking screen is created) and the system name. */
export function useAppInfo(): AppInfo {
  const [version, setVersion] = useState('');
  const alive = useAlive();
  useEffect(() => {
    getVersion().then(
      (v) => {
        if (alive() && typeof v === 'string') setVersion(v);
      },
      () => {},
    );
  }, []);
  return { version, os: osName() };
}
