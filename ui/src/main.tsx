import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { EngineStatus } from './shell/EngineStatus';
import './shell/base.css';

const root = document.getElementById('root');
if (root) {
  createRoot(root).render(
    <StrictMode>
      <EngineStatus />
    </StrictMode>,
  );
}
