import { render } from 'preact';
import { startBridge } from './bridge/transport';
import { AppRoot } from './frame/AppRoot';
import { installDragRegions } from './frame/dragRegion';
import { installOutsideLinks } from './frame/links';
import './theme.css';
import './screens.css';

startBridge();
installDragRegions();
installOutsideLinks();
render(<AppRoot />, document.getElementById('root')!);
