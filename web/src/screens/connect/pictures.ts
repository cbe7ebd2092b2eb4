import vexIcon from '../../../generated/vex-icon.png';
import mem from '../../../generated/mem.jpg';
import tars from '../../../generated/tars.jpg';
import kotya from '../../../generated/kotya.jpg';
import logo from '../../../generated/logo.jpeg';
import love from '../../../generated/love.jpg';
import type { EggType } from '../../frame/easterEggs';

export const VEX_ICON = vexIcon;

export const EGG_PICTURES: Record<EggType, { background: string; button: string }> = {
  вимлар: { background: mem, button: logo },
  тарс: { background: tars, button: love },
  котя: { background: kotya, button: love },
};
