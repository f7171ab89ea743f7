// The canvas area as the app mounts it: the generation polls and the upload
// routing while a canvas is open, and the canvas view with the features' parts.
// It loads after the home screen is drawn, or when a project opens.
import { useEffect } from 'react';

import { routeUploadMessages } from '../../generation/views';
import { ZezazeArea } from '../../zezaze/views';
import { canvasParts } from './canvasParts';
import { GenerationPollingMount } from './GenerationPollingMount';

export function CanvasArea() {
  useEffect(() => routeUploadMessages(), []);
  return (
    <>
      <GenerationPollingMount />
      <ZezazeArea parts={canvasParts} />
    </>
  );
}
