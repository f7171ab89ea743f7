// Entry of the interface: the node types and the string tables first, then the root.
import './shell/styles/app.css';

import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';

import './app/canvas/nodeTypes';
import { AppRoot } from './app/AppRoot';
import { initI18n } from './shell/i18n';
import { textParts } from './textParts';

await initI18n(textParts);

const root = document.getElementById('root');
if (root) {
  createRoot(root).render(
    <StrictMode>
      <AppRoot />
    </StrictMode>,
  );
}
