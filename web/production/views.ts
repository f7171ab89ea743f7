// The production documents' drawn parts: the node cards. The app hands them
// to the canvas view, and they load with it.
export { productionNodeCards } from './cards';
