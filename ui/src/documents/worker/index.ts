// The documents worker's door into the documents: the builders behind one
// request, without the page's language state, branding checks or saving.
export {
  failureReply,
  serveDocumentRequest,
  type DocumentEnvelope,
  type DocumentKind,
  type DocumentOutcome,
  type DocumentReply,
  type DocumentRequest,
  type DocumentWorkerHandle,
  type PostReply,
} from './protocol';
export { loadWriter } from '../document';
