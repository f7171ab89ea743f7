// Entry of the interface: the node types, their relationship rules and the string tables first, then the root.
import './shell/styles/app.css';

import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';

import './app/canvas/nodeTypes';
import './app/canvas/relationshipRules';
import { AppRoot } from './app/AppRoot';
import { isInsideHost } from './shell/host';
import { initI18n } from './shell/i18n';
import { closeOnDesktopRequests } from './shell/titlebar/closeWindow';
import { textParts } from './textParts';

await initI18n(textParts);
// The desktop's close (Alt+F4) takes the close button's road, whatever the page shows.
if (isInsideHost()) void closeOnDesktopRequests();

const root = document.getElementById('root');
if (root) {
  createRoot(root).render(
    <StrictMode>
      <AppRoot />
    </StrictMode>,
  );
}
